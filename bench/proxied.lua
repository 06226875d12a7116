-- wrk through an HTTP proxy: wrk has no proxy option, so it talks to the proxy's port and asks for
-- an absolute URI. Arguments after "--": the URI and the Basic credentials ("user:password", Base64).
-- Prints one line for bench/tunnel: "result <requests/s> <p50 us> <p99 us> <errors>". Read errors
-- do not count: tinyproxy closes after every answer without saying so, which wrk counts as one and
-- then sends the request again on a new connection.

local request_text

function init(args)
   request_text = wrk.format("GET", args[1], { ["Proxy-Authorization"] = "Basic " .. args[2] })
end

function request()
   return request_text
end

function done(summary, latency, requests)
   local e = summary.errors
   local errors = e.connect + e.write + e.status + e.timeout
   io.write(string.format("result %.2f %d %d %d\n", summary.requests / (summary.duration / 1e6),
      latency:percentile(50), latency:percentile(99), errors))
end
