#pragma once

#include <filesystem>
#include <string>

/**
 * The server-list text from servers.conf: the same nine fields per line, the last turned from a host key
 * file (relative paths from baseDir) or "0" into the hostkey text, every line ended by CR LF.
 * Blank lines and lines starting with '#' are left out.
 * @throws std::runtime_error naming the line when a line or its key file is unusable
 */
std::string serverListText(const std::string& conf, const std::filesystem::path& baseDir);
