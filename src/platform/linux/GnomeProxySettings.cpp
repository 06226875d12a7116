/*
 * Maps the program's proxy value onto GNOME's GSettings keys and back. Write and Restore both
 * build a JSON object of key paths and hand it to apply, which checks every key and stores them
 * together or not at all; a JSON null there means "back to the default". Snapshot produces the
 * same form, so its result can be stored and later given to Restore. The schema looked up in the
 * constructor is shared by all of them, and without it reads come back empty and writes fail.
 * Failures leave an errno-style code in m_lastError, which a later success does not clear.
 */
#include "platform/linux/GnomeProxySettings.h"

#include "platform/linux/ProxyServerText.h"

#include <QJsonArray>

#include <cerrno>
#include <map>
#include <memory>

#include <gio/gio.h>
// GSettingsBackend's declarations come only with this.
#define G_SETTINGS_ENABLE_BACKEND
#include <gio/gsettingsbackend.h>

namespace {

const char* const SchemaId = "org.gnome.system.proxy";
// Every key that Write changes, "child/key" for those of a child schema.
const QStringList WrittenKeyPaths { QStringLiteral("mode"),       QStringLiteral("ignore-hosts"),
                                    QStringLiteral("http/host"),  QStringLiteral("http/port"),
                                    QStringLiteral("https/host"), QStringLiteral("https/port") };

struct ObjectUnref {
    void operator()(gpointer object) const { g_object_unref(object); }
};
using SettingsPtr = std::unique_ptr<GSettings, ObjectUnref>;

struct VariantUnref {
    void operator()(GVariant* variant) const { g_variant_unref(variant); }
};
using VariantPtr = std::unique_ptr<GVariant, VariantUnref>;

struct KeyUnref {
    void operator()(GSettingsSchemaKey* key) const { g_settings_schema_key_unref(key); }
};

/** The root settings and its children, created on demand and sharing the root's delay mode. */
class SettingsTree final
{
public:
    explicit SettingsTree(GSettingsSchema* schema)
        : m_root(g_settings_new_full(schema, nullptr, nullptr))
    {
    }

    GSettings* root() const { return m_root.get(); }

    /** The settings that hold path ("key" or "child/key") and the key's own name. */
    std::pair<GSettings*, QByteArray> resolve(const QString& path)
    {
        const qsizetype slash = path.indexOf(QLatin1Char('/'));
        if (slash < 0) {
            return { m_root.get(), path.toUtf8() };
        }
        const QByteArray child = path.left(slash).toUtf8();
        auto found = m_children.find(child);
        if (found == m_children.end()) {
            found = m_children.emplace(child, SettingsPtr(g_settings_get_child(m_root.get(), child.constData()))).first;
        }
        return { found->second.get(), path.mid(slash + 1).toUtf8() };
    }

private:
    SettingsPtr m_root;
    std::map<QByteArray, SettingsPtr> m_children;
};

// Null stands for a key without a user value, which differs from an empty string or list that the
// user did set. Types other than these three give Undefined, and inserting that into a QJsonObject
// leaves the key out.
QJsonValue toJson(GVariant* value)
{
    if (!value) {
        return QJsonValue::Null;
    }
    if (g_variant_is_of_type(value, G_VARIANT_TYPE_STRING)) {
        return QString::fromUtf8(g_variant_get_string(value, nullptr));
    }
    if (g_variant_is_of_type(value, G_VARIANT_TYPE_INT32)) {
        return g_variant_get_int32(value);
    }
    if (g_variant_is_of_type(value, G_VARIANT_TYPE_STRING_ARRAY)) {
        QJsonArray array;
        gsize count = 0;
        const gchar** items = g_variant_get_strv(value, &count);
        for (gsize i = 0; i < count; ++i) {
            array.append(QString::fromUtf8(items[i]));
        }
        // The array is a shallow copy: its strings belong to the variant, so only the array itself
        // is freed.
        g_free(items);
        return array;
    }
    return QJsonValue::Undefined;
}

/** @return nothing when the JSON value does not have the key's type */
VariantPtr fromJson(const QJsonValue& json, const GVariantType* type)
{
    GVariant* value = nullptr;
    if (g_variant_type_equal(type, G_VARIANT_TYPE_STRING) && json.isString()) {
        value = g_variant_new_string(json.toString().toUtf8().constData());
    } else if (g_variant_type_equal(type, G_VARIANT_TYPE_INT32) && json.isDouble()) {
        // Gives 0 for a number that is not whole; apply's range check then decides on it as on any
        // other value.
        value = g_variant_new_int32(json.toInt());
    } else if (g_variant_type_equal(type, G_VARIANT_TYPE_STRING_ARRAY) && json.isArray()) {
        // The byte arrays must outlive the pointers into them, and all of them are in place before
        // the first pointer is taken.
        std::vector<QByteArray> items;
        for (const QJsonValue& item : json.toArray()) {
            items.push_back(item.toString().toUtf8());
        }
        std::vector<const gchar*> pointers;
        for (const QByteArray& item : items) {
            pointers.push_back(item.constData());
        }
        value = g_variant_new_strv(pointers.data(), static_cast<gssize>(pointers.size()));
    }
    // New variants start with a floating reference. Sinking it makes it ours, to match the one
    // unref that VariantPtr does.
    return value ? VariantPtr(g_variant_ref_sink(value)) : VariantPtr();
}

QString stringOf(GSettings* settings, const char* key)
{
    gchar* text = g_settings_get_string(settings, key);
    const QString result = QString::fromUtf8(text);
    g_free(text);
    return result;
}

// The host alone decides: when it is empty there is no endpoint, whatever port is stored.
std::optional<ProxyServerText::Endpoint> endpointOf(GSettings* settings)
{
    const QString host = stringOf(settings, "host");
    if (host.isEmpty()) {
        return std::nullopt;
    }
    return ProxyServerText::Endpoint { host, g_settings_get_int(settings, "port") };
}

} // namespace

GnomeProxySettings::GnomeProxySettings()
{
    // g_settings_new aborts the program when the schema is missing.
    if (GSettingsSchemaSource* source = g_settings_schema_source_get_default()) {
        // TRUE searches the parent sources too. The lookup returns a reference that the destructor
        // gives back, or null when the schema is not installed.
        m_schema = g_settings_schema_source_lookup(source, SchemaId, TRUE);
    }
}

GnomeProxySettings::~GnomeProxySettings()
{
    if (m_schema) {
        g_settings_schema_unref(m_schema);
    }
}

SystemProxyValue GnomeProxySettings::Read() const
{
    SystemProxyValue value;
    if (!m_schema) {
        // Without the schema the default value says Direct, with no servers.
        return value;
    }
    SettingsTree tree(m_schema);
    const QString mode = stringOf(tree.root(), "mode");
    if (mode == QLatin1String("manual")) {
        value.flags = SystemProxyValue::Direct | SystemProxyValue::Proxy;
    } else if (mode == QLatin1String("auto")) {
        // GNOME has one mode for both automatic kinds; a stored script address tells them apart.
        // With "auto" the flags become 1|4 = 5 with an address and 1|8 = 9 without.
        const bool script = !stringOf(tree.root(), "autoconfig-url").isEmpty();
        value.flags =
            SystemProxyValue::Direct | (script ? SystemProxyValue::AutoProxyUrl : SystemProxyValue::AutoDetect);
    }
    ProxyServerText::Servers servers;
    // Servers are read in every mode, so those kept while the proxy is off show up as well. Only
    // the child settings are wanted from resolve; the key name in the path is ignored.
    servers.http = endpointOf(tree.resolve(QStringLiteral("http/host")).first);
    servers.https = endpointOf(tree.resolve(QStringLiteral("https/host")).first);
    value.server = ProxyServerText::Format(servers);

    QStringList hosts;
    gchar** ignored = g_settings_get_strv(tree.root(), "ignore-hosts");
    for (gchar** item = ignored; *item; ++item) {
        hosts << QString::fromUtf8(*item);
    }
    g_strfreev(ignored);
    value.bypass = ProxyServerText::BypassText(hosts);
    return value;
}

QJsonObject GnomeProxySettings::Snapshot() const
{
    QJsonObject snapshot;
    if (!m_schema) {
        return snapshot;
    }
    SettingsTree tree(m_schema);
    for (const QString& path : WrittenKeyPaths) {
        const auto [settings, key] = tree.resolve(path);
        // Unlike g_settings_get_value, this returns null where the user has set nothing, so
        // Restore can reset such a key and not pin the present default.
        VariantPtr value(g_settings_get_user_value(settings, key.constData()));
        snapshot.insert(path, toJson(value.get()));
    }
    return snapshot;
}

bool GnomeProxySettings::Restore(const QJsonObject& snapshot)
{
    QJsonObject keys;
    for (const QString& path : WrittenKeyPaths) {
        // A path that the snapshot lacks is reset like one saved as null, so an empty snapshot
        // resets every key. Paths outside the list are ignored.
        keys.insert(path, snapshot.value(path).isUndefined() ? QJsonValue::Null : snapshot.value(path));
    }
    return apply(keys);
}

bool GnomeProxySettings::Write(const SystemProxyValue& value)
{
    // Parsed before anything is touched, so a malformed server text changes no setting.
    const auto servers = ProxyServerText::Parse(value.server);
    if (!servers) {
        m_lastError = EINVAL;
        return false;
    }
    QJsonObject keys;
    // The automatic flags outrank Proxy, and Direct counts only when nothing else is set: 3 gives
    // "manual", 7 gives "auto", 1 gives "none". The script address itself is not written.
    if (value.flags & (SystemProxyValue::AutoProxyUrl | SystemProxyValue::AutoDetect)) {
        keys.insert(QStringLiteral("mode"), QStringLiteral("auto"));
    } else if (value.flags & SystemProxyValue::Proxy) {
        keys.insert(QStringLiteral("mode"), QStringLiteral("manual"));
    } else {
        keys.insert(QStringLiteral("mode"), QStringLiteral("none"));
    }
    const auto insertEndpoint = [&keys](const QString& child,
                                        const std::optional<ProxyServerText::Endpoint>& endpoint) {
        // A protocol without an endpoint has both its keys reset, so no old port stays behind with
        // a default host.
        keys.insert(child + QStringLiteral("/host"), endpoint ? QJsonValue(endpoint->host) : QJsonValue::Null);
        keys.insert(child + QStringLiteral("/port"), endpoint ? QJsonValue(endpoint->port) : QJsonValue::Null);
    };
    insertEndpoint(QStringLiteral("http"), servers->http);
    insertEndpoint(QStringLiteral("https"), servers->https);
    const QStringList hosts = ProxyServerText::BypassEntries(value.bypass);
    keys.insert(QStringLiteral("ignore-hosts"),
                hosts.isEmpty() ? QJsonValue::Null : QJsonValue(QJsonArray::fromStringList(hosts)));
    return apply(keys);
}

QString GnomeProxySettings::WriteObstacle() const
{
    if (!m_schema) {
        return QStringLiteral("GNOME's proxy settings are not installed");
    }
    GSettingsBackend* backend = g_settings_backend_get_default();
    // The backend is recognised by its type name, copied before the reference to the backend is
    // released.
    const QByteArray type = G_OBJECT_TYPE_NAME(backend);
    g_object_unref(backend);
    if (type == "GMemorySettingsBackend" || type == "GNullSettingsBackend") {
        return QStringLiteral("GSettings keeps its values inside this program (no dconf)");
    }
    // dconf writes through its service on the session bus; without one, GLib only warns and drops them.
    if (type == "DConfSettingsBackend") {
        GError* error = nullptr;
        // Success is judged by getting a connection to the session bus; nothing is sent over it.
        GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
        if (!bus) {
            const QString reason = QStringLiteral("dconf cannot save settings without a session bus (%1)")
                                       .arg(QString::fromUtf8(error ? error->message : "no bus"));
            g_clear_error(&error);
            return reason;
        }
        g_object_unref(bus);
    }
    return {};
}

void GnomeProxySettings::Sync()
{
    if (m_schema) {
        g_settings_sync();
    }
}

bool GnomeProxySettings::apply(const QJsonObject& keys)
{
    if (!m_schema) {
        m_lastError = ENOTSUP;
        return false;
    }
    SettingsTree tree(m_schema);
    // Every key changes in one write, so that no reader sees the new mode with the old hosts.
    g_settings_delay(tree.root());
    for (auto it = keys.begin(); it != keys.end(); ++it) {
        const auto [settings, key] = tree.resolve(it.key());
        GSettingsSchema* schema = nullptr;
        g_object_get(settings, "settings-schema", &schema, nullptr);
        // Asked first because g_settings_schema_get_key treats an unknown name as a programming
        // error and aborts.
        const bool known = schema && g_settings_schema_has_key(schema, key.constData());
        std::unique_ptr<GSettingsSchemaKey, KeyUnref> schemaKey(
            known ? g_settings_schema_get_key(schema, key.constData()) : nullptr);
        // g_object_get handed out a reference of its own, given back here once for all the ways
        // out below. The schema key holds what it needs by itself.
        if (schema) {
            g_settings_schema_unref(schema);
        }
        if (!schemaKey) {
            m_lastError = EINVAL;
            // Leaving before g_settings_apply drops the changes gathered so far together with the
            // tree, so a failure at any key leaves all stored settings as they were.
            return false;
        }
        // An administrator can lock a key, and then neither a reset nor a new value would take
        // effect.
        if (!g_settings_is_writable(settings, key.constData())) {
            m_lastError = EACCES;
            return false;
        }
        if (it.value().isNull()) {
            // In delay mode a reset waits for g_settings_apply just as a new value does.
            g_settings_reset(settings, key.constData());
            continue;
        }
        // Out of range values make GSettings complain loudly and drop them.
        const VariantPtr value = fromJson(it.value(), g_settings_schema_key_get_value_type(schemaKey.get()));
        if (!value || !g_settings_schema_key_range_check(schemaKey.get(), value.get())) {
            m_lastError = EINVAL;
            return false;
        }
        g_settings_set_value(settings, key.constData(), value.get());
    }
    g_settings_apply(tree.root());
    // Waits until the backend has taken the writes, so that a program ending right afterwards does
    // not lose them.
    g_settings_sync();
    return true;
}
