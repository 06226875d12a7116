"use strict";

// Sends Firefox's requests to the proxy that the client names while it is connected, and leaves
// Firefox's own proxy settings in force otherwise: "off" gives the user's own proxy settings back,
// as the client gives back the system's. (An answer of { type: "direct" } could not force direct
// connections anyway: Firefox's manual proxy settings win over it.) The client is reached through
// the native messaging host, which tells "on" with host and port, or "off".
//
// Once Firefox has written down the proxy.onRequest listener (the install starts Firefox once for
// that), it holds the first requests of every start until this script has run, and the listener
// holds them until the host has answered. A Firefox that has not yet written it down sends the
// requests made before this script runs by its own settings.

// The native messaging host's name in ~/.mozilla/native-messaging-hosts/.
const HOST_NAME = "sarvelo_vezedevu";
// A Firefox started while the client is connected must not send its first pages around the proxy,
// so requests wait for the host's first answer; a host or client that does not answer must not
// keep Firefox from loading anything.
// The host answers within about 3 s: its start, then at most 2 s for the client's answer.
const FIRST_ANSWER_WAIT_MS = 5000;
// Firefox ends the host when it closes; one that keeps failing is not started forever.
const MAX_RECONNECTS = 5;
const FIRST_RECONNECT_DELAY_MS = 500;

// The client's proxy while it says "on"; null while Firefox's own settings apply.
let proxy = null;
let firstAnswer = null;
let endFirstWait = () => {};
let reconnects = 0;

function waitForFirstAnswer() {
  firstAnswer = new Promise((resolve) => {
    const timer = setTimeout(resolve, FIRST_ANSWER_WAIT_MS);
    endFirstWait = () => {
      clearTimeout(timer);
      resolve();
    };
  }).then(() => {
    firstAnswer = null;
  });
}

function proxyFor() {
  // Nothing returned: Firefox applies its own settings, the user's proxy among them.
  return proxy ? { type: "http", host: proxy.host, port: proxy.port } : undefined;
}

function isPort(value) {
  return Number.isInteger(value) && value > 0 && value < 65536;
}

function apply(message) {
  if (message && message.proxy === "on" && typeof message.host === "string" && message.host !== ""
      && isPort(message.port)) {
    proxy = { host: message.host, port: message.port };
  } else if (message && message.proxy === "off") {
    proxy = null;
  } else {
    console.warn("Sarvelo Vezedevu: unknown message from the native host", message);
    return;
  }
  reconnects = 0;
  endFirstWait();
}

function connect() {
  const port = browser.runtime.connectNative(HOST_NAME);
  port.onMessage.addListener(apply);
  port.onDisconnect.addListener((closed) => {
    // Nobody tells us any more when the client's proxy goes away.
    proxy = null;
    endFirstWait();
    if (closed.error) {
      console.warn("Sarvelo Vezedevu: the native host ended:", closed.error.message);
    }
    if (reconnects >= MAX_RECONNECTS) {
      console.warn("Sarvelo Vezedevu: the native host keeps failing; Firefox's own proxy settings apply");
      return;
    }
    const delay = FIRST_RECONNECT_DELAY_MS * 2 ** reconnects;
    reconnects += 1;
    setTimeout(connect, delay);
  });
  port.postMessage({ hello: 1 });
}

waitForFirstAnswer();
browser.proxy.onRequest.addListener(() => (firstAnswer ? firstAnswer.then(proxyFor) : proxyFor()), {
  urls: ["<all_urls>"],
});
browser.proxy.onError.addListener((error) => {
  console.warn("Sarvelo Vezedevu: proxy error:", error.message);
});
connect();
