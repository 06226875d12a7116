#pragma once

#include <string>

/** What the sandbox service is started with; see --help. */
struct ServiceConfig {
    std::string dir;
    int port = 0;
    std::string portFile;
    std::string certFile;
    std::string keyFile;
    std::string user;
    std::string password;
    std::string version = "1.0.0";
    std::string build = "1";
    std::string accessKey;
    std::string envelopeKey;
    // The /_sandbox/ test hooks; never on unless asked for.
    bool adminHooks = false;
    // While this file holds "on", requests get no answer; empty: never.
    std::string stallFile;
    bool help = false;
};

/** Fills config from the command line; false with a message in error when it is unusable. */
bool parseServiceArguments(int argc, char** argv, ServiceConfig& config, std::string& error);

/** At least one digit and nothing else. */
bool isDecimal(const std::string& text);

/** The --help text. */
std::string serviceUsage(const char* program);
