/*
 * Keeps proxy settings in a map by connection name, with switches that make single operations
 * fail. Write notes each attempt before it decides whether to fail, so a test can check the order
 * of attempts as well as the final state in values. The remaining calls just return what the test
 * has set.
 */
#pragma once

#include "platform/ISystemProxy.h"

#include <QStringList>

#include <map>
#include <ostream>
#include <set>
#include <vector>

// GoogleTest picks this overload up by argument-dependent lookup and shows the fields in failure
// messages instead of raw bytes.
inline void PrintTo(const SystemProxyValue& value, std::ostream* os)
{
    *os << "{flags " << value.flags << ", server \"" << value.server.toStdString() << "\", bypass \""
        << value.bypass.toStdString() << "\", native \"" << value.native.toStdString() << "\"}";
}

/** Per-connection proxy settings in memory; connections never written read as a direct connection. */
class FakeSystemProxy final : public ISystemProxy
{
public:
    std::optional<SystemProxyValue> Read(const QString& connection) override
    {
        // A failed read is nullopt, which differs from the default value returned for an unknown
        // connection.
        if (failRead) {
            return std::nullopt;
        }
        const auto found = values.find(connection);
        return found == values.end() ? SystemProxyValue {} : found->second;
    }

    bool Write(const QString& connection, const SystemProxyValue& value) override
    {
        writes.emplace_back(connection, value);
        // A refused write leaves the connection's earlier value in place.
        if (failWrites.count(connection) != 0) {
            return false;
        }
        values[connection] = value;
        return true;
    }

    QString WriteObstacle() override { return obstacle; }
    bool NotifySettingsChanged() override { return notifyResult; }
    bool Refresh() override { return refreshResult; }
    std::optional<std::pair<QString, bool>> ActiveConnection() override { return active; }
    int LastError() const override { return error; }

    // Adds a default entry if there is none, so a test can set fields through the reference
    // directly.
    SystemProxyValue& lan() { return values[QString()]; }

    std::map<QString, SystemProxyValue> values;
    std::vector<std::pair<QString, SystemProxyValue>> writes; // every attempt, failed ones too
    bool failRead = false;
    std::set<QString> failWrites;
    bool notifyResult = true;
    bool refreshResult = true;
    std::optional<std::pair<QString, bool>> active = std::make_pair(QStringLiteral("LAN"), true);
    int error = 0;
    QString obstacle;
};
