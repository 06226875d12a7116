/*
 * Builds the list text from the text of servers.conf, line by line. Each data line is split at
 * semicolons, checked for its field count, given the host key text in place of its last field and
 * joined again. The first bad line ends the work with an exception, so no partial list is
 * returned.
 */
#include "sandbox/ServerList.h"

#include "sandbox/HostKey.h"

#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <vector>

namespace {

constexpr std::size_t FieldCount = 9;

// Empty parts are kept: "a;;b" gives three, "a;" gives two and an empty line one.
std::vector<std::string> split(const std::string& line, char separator)
{
    std::vector<std::string> parts;
    std::size_t start = 0;
    for (std::size_t pos; (pos = line.find(separator, start)) != std::string::npos; start = pos + 1)
        parts.push_back(line.substr(start, pos - start));
    parts.push_back(line.substr(start));
    return parts;
}

std::string hostKeyField(const std::string& keyFile, const std::filesystem::path& baseDir)
{
    if (keyFile == "0")
        return "0";
    // An absolute keyFile replaces baseDir here.
    const std::filesystem::path path = baseDir / keyFile;
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw std::runtime_error("cannot read host key " + path.string());
    const std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return hostKeyText(content);
}

} // namespace

std::string serverListText(const std::string& conf, const std::filesystem::path& baseDir)
{
    std::istringstream lines(conf);
    std::string text;
    std::string line;
    // Skipped lines are counted too, so the number in a message matches the file.
    for (int number = 1; std::getline(lines, line); ++number) {
        // getline removes only the LF; a CR left behind would become part of the key file's name.
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        // An empty line meets the first test, so front() is never called on one.
        if (line.find_first_not_of(" \t") == std::string::npos || line.front() == '#')
            continue;
        std::vector<std::string> fields = split(line, ';');
        if (fields.size() != FieldCount)
            throw std::runtime_error("servers.conf line " + std::to_string(number) + " has "
                                     + std::to_string(fields.size()) + " fields, not " + std::to_string(FieldCount));
        try {
            fields.back() = hostKeyField(fields.back(), baseDir);
        } catch (const std::runtime_error& e) {
            throw std::runtime_error("servers.conf line " + std::to_string(number) + ": " + e.what());
        }
        for (std::size_t i = 0; i < fields.size(); ++i)
            text += (i ? ";" : "") + fields[i];
        text += "\r\n";
    }
    return text;
}
