/*
 * Turns the command line into a ServiceConfig. A table maps option names to the strings they fill,
 * so values are first stored as text and checked only after the loop. The first problem found ends
 * the parse with a message, and config may then be partly filled.
 */
#include "sandbox/ServiceConfig.h"

#include "sandbox/Envelope.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <map>

bool isDecimal(const std::string& text)
{
    // all_of is true for an empty range, hence the separate test. The unsigned char parameter
    // keeps isdigit defined for bytes above 127.
    return !text.empty() && std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isdigit(c); });
}

bool parseServiceArguments(int argc, char** argv, ServiceConfig& config, std::string& error)
{
    // Held as text to fit the table; the default goes through the same conversion as a given port.
    std::string port = "0";
    const std::map<std::string, std::string*> options = {
        { "--dir", &config.dir },
        { "--port", &port },
        { "--port-file", &config.portFile },
        { "--cert", &config.certFile },
        { "--key", &config.keyFile },
        { "--user", &config.user },
        { "--password", &config.password },
        { "--version", &config.version },
        { "--build", &config.build },
        { "--access-key", &config.accessKey },
        { "--envelope-key", &config.envelopeKey },
        { "--stall-file", &config.stallFile },
    };
    for (int i = 1; i < argc; ++i) {
        std::string name = argv[i];
        // Compared before the split at '=', so "--admin-hooks=1" ends as an unknown option.
        if (name == "--admin-hooks") {
            config.adminHooks = true;
            continue;
        }
        // Returns before the required options are checked, so the caller must look at help before
        // using the other fields.
        if (name == "--help" || name == "-h") {
            config.help = true;
            return true;
        }
        std::string value;
        bool inlineValue = false;
        // Only the first '=' splits: "--password=a=b" gives the value "a=b".
        if (const auto eq = name.find('='); name.starts_with("--") && eq != std::string::npos) {
            value = name.substr(eq + 1);
            name.resize(eq);
            inlineValue = true;
        }
        const auto option = options.find(name);
        if (option == options.end()) {
            error = "unknown option " + name;
            return false;
        }
        // The flag, not an empty value, decides: "--stall-file=" sets an empty string and leaves
        // the next argument alone. Without '=', the next argument is taken even if it starts with
        // dashes.
        if (!inlineValue) {
            if (i + 1 >= argc) {
                error = name + " needs a value";
                return false;
            }
            value = argv[++i];
        }
        *option->second = value;
    }

    // An option given with an empty value counts as missing here.
    for (const auto& [name, value] : { std::pair { "--dir", &config.dir },
                                       std::pair { "--cert", &config.certFile },
                                       std::pair { "--key", &config.keyFile },
                                       std::pair { "--user", &config.user },
                                       std::pair { "--password", &config.password },
                                       std::pair { "--access-key", &config.accessKey },
                                       std::pair { "--envelope-key", &config.envelopeKey } }) {
        if (value->empty()) {
            error = std::string(name) + " is required";
            return false;
        }
    }
    // from_chars stops at the first character that doesn't fit, so "80x" is caught by comparing
    // end, while an empty or overflowing text sets ec. "-1" converts and needs the range test.
    const auto [end, ec] = std::from_chars(port.data(), port.data() + port.size(), config.port);
    if (ec != std::errc() || end != port.data() + port.size() || config.port < 0 || config.port > 65535) {
        error = "--port must be 0..65535";
        return false;
    }
    // The build stays a string, so its length has no limit here.
    if (!isDecimal(config.build)) {
        error = "--build must be a decimal number";
        return false;
    }
    if (config.envelopeKey.size() > Envelope::MaxKeyLength) {
        error = "--envelope-key is longer than " + std::to_string(Envelope::MaxKeyLength) + " bytes";
        return false;
    }
    return true;
}

// Option names and defaults are repeated by hand from the parser and ServiceConfig, so change them
// together.
std::string serviceUsage(const char* program)
{
    return std::string("usage: ") + program
           + " --dir DIR --cert PEM --key PEM --user NAME --password TEXT --access-key TEXT --envelope-key TEXT\n"
             "       [--port N] [--port-file FILE] [--version X] [--build N] [--admin-hooks] [--stall-file FILE]\n"
             "Serves the sandbox's service on https://127.0.0.1:PORT/svo/ from the files in DIR.\n"
             "  --port 0 picks a free port; --port-file receives the bound port once listening.\n"
             "  --version/--build: the newest client release announced at login (default 1.0.0 / 1).\n"
             "  --admin-hooks enables the test hooks below /_sandbox/ (fail, set, stats, reset).\n"
             "  --stall-file: while FILE holds \"on\", every request is read and then held without an answer\n"
             "    (the test hooks excepted) until FILE says otherwise, its client leaves or the service stops;\n"
             "    the reset hook writes \"off\" to it.\n";
}
