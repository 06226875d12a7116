/*
 * Rebuilds an OpenVPN configuration from its parsed lines instead of copying it. Vet reads the
 * file up to a size limit and passes the text and its folder to VetText, which runs a fresh
 * Vetting over it. Run goes through the lines in order and gives each to takeInlineBlock or
 * takeDirective; these sort it by the three directive sets and append what is kept to m_result. A
 * refusal recorded in m_result ends the loop and empties the text, so the caller gets either a
 * whole rewritten configuration or a reason, not a part of one.
 */
#include "openvpn/OpenVpnConfigVetter.h"

#include "app/ControlCharacters.h"
#include "openvpn/OpenVpnFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <optional>
#include <set>

namespace {

using Tokens = QList<QByteArray>;

/** What a client connection uses, with no file among its arguments. */
const std::set<QByteArray> PlainDirectives {
    "allow-compression",
    "auth",
    "auth-nocache",
    "auth-retry",
    "block-ipv6",
    "cipher",
    "client",
    "comp-lzo",
    "comp-noadapt",
    "compress",
    "connect-retry",
    "connect-retry-max",
    "connect-timeout",
    "data-ciphers",
    "data-ciphers-fallback",
    "dev",
    "dev-type",
    "dhcp-option",
    "ecdh-curve",
    "explicit-exit-notify",
    "float",
    "fragment",
    "hand-window",
    "http-proxy-retry",
    "http-proxy-timeout",
    "ifconfig-nowarn",
    "inactive",
    "keepalive",
    "key-direction",
    "link-mtu",
    "mssfix",
    "mtu-disc",
    "mute",
    "mute-replay-warnings",
    "ncp-ciphers",
    "ncp-disable",
    "nobind",
    "ns-cert-type",
    "persist-key",
    "persist-local-ip",
    "persist-remote-ip",
    "persist-tun",
    "ping",
    "ping-exit",
    "ping-restart",
    "port",
    "proto",
    "pull",
    "pull-filter",
    "push-peer-info",
    "rcvbuf",
    "redirect-gateway",
    "redirect-private",
    "remote",
    "remote-cert-eku",
    "remote-cert-ku",
    "remote-cert-tls",
    "remote-random",
    "remote-random-hostname",
    "reneg-bytes",
    "reneg-pkts",
    "reneg-sec",
    "replay-window",
    "resolv-retry",
    "route",
    "route-delay",
    "route-gateway",
    "route-ipv6",
    "route-metric",
    "route-nopull",
    "rport",
    "server-poll-timeout",
    "single-session",
    "sndbuf",
    "socks-proxy-retry",
    "tls-cert-profile",
    "tls-cipher",
    "tls-ciphersuites",
    "tls-client",
    "tls-groups",
    "tls-version-max",
    "tls-version-min",
    "topology",
    "tran-window",
    "tun-mtu",
    "tun-mtu-extra",
    "txqueuelen",
    "verb",
    "verify-x509-name",
};

/** Directives whose first argument is a file, which goes inline; the same names may come inline already. */
const std::set<QByteArray> FileDirectives {
    "ca", "cert", "crl-verify", "extra-certs", "key", "pkcs12", "secret", "tls-auth", "tls-crypt", "tls-crypt-v2",
};

/** Directives that only run programs, load code or write files: a client connects without them. */
const std::set<QByteArray> LeftOutDirectives {
    "auth-user-pass-verify",
    "cd",
    "chroot",
    "client-connect",
    "client-disconnect",
    "daemon",
    "down",
    "down-pre",
    "echo",
    "group",
    "ipchange",
    "iproute",
    "learn-address",
    "log",
    "log-append",
    "management",
    "management-client",
    "management-client-auth",
    "management-client-group",
    "management-client-user",
    "management-external-cert",
    "management-external-key",
    "management-forget-disconnect",
    "management-hold",
    "management-log-cache",
    "management-query-passwords",
    "management-query-proxy",
    "management-query-remote",
    "management-signal",
    "management-up-down",
    "plugin",
    "route-pre-down",
    "route-up",
    "script-security",
    "setenv",
    "setenv-safe",
    "status",
    "status-version",
    "syslog",
    "tls-export-cert",
    "tls-verify",
    "tmp-dir",
    "up",
    "up-delay",
    "up-restart",
    "user",
    "writepid",
};

/** The largest number of arguments a directive takes here, where more would name a file. */
std::optional<qsizetype> argumentLimit(const QByteArray& directive)
{
    // Bare "auth-user-pass" passes; credentials written into the configuration itself come as an
    // inline block and take the path through takeInlineBlock instead.
    if (directive == "auth-user-pass") {
        return 0; // a file of credentials would be read as root and sent to the server
    }
    if (directive == "http-proxy" || directive == "socks-proxy") {
        return 2; // host and port; a third would be a file of credentials
    }
    if (FileDirectives.contains(directive)) {
        // The second argument of these two is the key direction, as in "tls-auth ta.key 1"; "ca
        // a.crt b.crt" is over its limit of one.
        return directive == "tls-auth" || directive == "secret" ? 2 : 1;
    }
    // No limit does not mean allowed: takeDirective refuses a name that has no limit and is not in
    // PlainDirectives either. A directive given a limit above therefore counts as allowed without
    // being listed there.
    return std::nullopt;
}

/** One line as OpenVPN splits it: quotes, backslash escapes, and "#" or ";" starting a comment. */
Tokens splitLine(const QByteArray& line)
{
    Tokens tokens;
    QByteArray token;
    // Kept apart from token.isEmpty(), so that a quoted empty argument ("") still counts as a
    // token.
    bool inToken = false;
    char quote = 0;
    for (qsizetype i = 0; i < line.size(); ++i) {
        const char c = line[i];
        // A backslash escapes the next character everywhere but between single quotes.
        if (c == '\\' && quote != '\'' && i + 1 < line.size()) {
            // Takes the escaped character and skips it, so an escaped quote or space gets no
            // special treatment. A backslash that ends the line has nothing to escape and is kept
            // as an ordinary character.
            token += line[++i];
            inToken = true;
            continue;
        }
        if (quote != 0) {
            if (c == quote) {
                quote = 0;
            } else {
                token += c;
            }
            continue;
        }
        if (c == '"' || c == '\'') {
            quote = c;
            inToken = true;
        } else if (c == ' ' || c == '\t' || c == '\r') {
            if (inToken) {
                tokens << token;
                token.clear();
                inToken = false;
            }
        } else if (!inToken && (c == '#' || c == ';')) {
            // Only at the start of a token: "a #b" gives the one token "a", while "a#b" stays
            // whole.
            break;
        } else {
            token += c;
            inToken = true;
        }
    }
    // The last token has no blank after it to end it.
    if (inToken) {
        tokens << token;
    }
    return tokens;
}

/** A token as OpenVPN reads it back: quoted whole, so that no space or quote in it splits it. */
QByteArray quoted(const QByteArray& token)
{
    // The reverse of splitLine: a"b becomes "a\"b", which splitLine turns back into a"b.
    // Backslashes need the escape as well, or they would swallow the character after them.
    QByteArray out = "\"";
    for (const char c : token) {
        if (c == '\\' || c == '"') {
            out += '\\';
        }
        out += c;
    }
    return out + '"';
}

// Puts the closing tag on a line of its own: content "abc" for "ca" gives "<ca>", "abc" and
// "</ca>" on three lines. The check looks at the whole block, so empty content adds no blank line.
QByteArray inlineBlock(const QByteArray& tag, const QByteArray& content)
{
    QByteArray block = '<' + tag + ">\n" + content;
    if (!block.endsWith('\n')) {
        block += '\n';
    }
    return block + "</" + tag + ">\n";
}

// The state of one pass over one configuration. m_result grows as the lines are taken, so an
// instance serves for a single Run.
class Vetting
{
public:
    // The folder is resolved to its canonical path here because takeFile compares it with
    // canonical file paths; a symbolic link in the folder's own path would otherwise make its
    // files look as if they lay elsewhere.
    explicit Vetting(const QString& folder)
        : m_folder(QFileInfo(folder).canonicalFilePath())
    {
    }

    // The text is handled line by line, and the loop condition stops at the first refusal. A
    // closing tag without an opening one is not taken as a block; it reaches takeDirective, which
    // refuses it as an unknown directive.
    OpenVpnConfigVetter::Result Run(const QByteArray& text)
    {
        const QList<QByteArray> lines = text.split('\n');
        for (qsizetype i = 0; i < lines.size() && m_result.refusal.isEmpty(); ++i) {
            const QByteArray line = lines[i].trimmed();
            if (line.startsWith('<') && line.endsWith('>') && !line.startsWith("</")) {
                // The returned index is that of the block's last line, and the loop's own
                // increment then steps past it.
                i = takeInlineBlock(lines, i, line.mid(1, line.size() - 2));
                continue;
            }
            Tokens tokens = splitLine(line);
            if (!tokens.isEmpty()) {
                takeDirective(tokens);
            }
        }
        // leftOut is kept on a refusal and holds what was dropped before that point.
        if (!m_result.refusal.isEmpty()) {
            m_result.text.clear();
            return m_result;
        }
        // Whatever came before, no script may run.
        m_result.text += "script-security 1\n";
        return m_result;
    }

private:
    // Copies a block from its opening tag at start and returns the index of its closing line.
    // After a refusal the returned index no longer matters, since Run stops on the refusal itself.
    qsizetype takeInlineBlock(const QList<QByteArray>& lines, qsizetype start, const QByteArray& tag)
    {
        if (!FileDirectives.contains(tag) && tag != "auth-user-pass") {
            refuse(QStringLiteral("the inline block <%1> is not allowed")
                       .arg(EscapeControlCharacters(QString::fromUtf8(tag))));
            return start;
        }
        QByteArray content;
        for (qsizetype i = start + 1; i < lines.size(); ++i) {
            if (lines[i].trimmed() == "</" + tag + '>') {
                m_result.text += inlineBlock(tag, content);
                return i;
            }
            // Trimming drops indentation and the carriage returns of Windows line ends; the
            // newline lost in splitting is put back.
            content += lines[i].trimmed() + '\n';
        }
        refuse(QStringLiteral("the inline block <%1> is not closed").arg(QString::fromUtf8(tag)));
        return lines.size();
    }

    // Expects at least one token, which Run ensures. The order of the checks matters: the left-out
    // set comes first, because its names are on no allow-list and would otherwise refuse the whole
    // configuration.
    void takeDirective(Tokens tokens)
    {
        QByteArray directive = tokens.takeFirst();
        // "--verb 3" and "verb 3" are the same directive; the sets hold the names without dashes,
        // and the output is written that way too.
        if (directive.startsWith("--")) {
            directive = directive.mid(2);
        }
        const QString name = EscapeControlCharacters(QString::fromUtf8(directive));
        if (LeftOutDirectives.contains(directive)) {
            m_result.leftOut << name;
            return;
        }
        const std::optional<qsizetype> limit = argumentLimit(directive);
        if (!PlainDirectives.contains(directive) && !limit) {
            refuse(QStringLiteral("the directive \"%1\" is not allowed").arg(name));
            return;
        }
        // "http-proxy host 8080 login.txt" has three arguments against a limit of two and is
        // refused rather than cut short.
        if (limit && tokens.size() > *limit) {
            refuse(QStringLiteral("the directive \"%1\" takes at most %2 arguments here")
                       .arg(name, QString::number(*limit)));
            return;
        }
        // value(0) is empty when "dev" stands alone, and an empty name fails the pattern, so a
        // bare "dev" is refused as well.
        if (directive == "dev" && !isInterfaceName(tokens.value(0))) {
            refuse(QStringLiteral("the directive \"dev\" names no interface"));
            return;
        }
        // "[inline]" only announces a block that comes elsewhere in the text, so there is no file
        // to fetch and the line is rewritten like a plain one.
        if (FileDirectives.contains(directive) && !tokens.isEmpty() && tokens[0] != "[inline]") {
            takeFile(directive, tokens);
            return;
        }
        // "remote example.org 1194" comes out as: remote "example.org" "1194". The directive needs
        // no quotes, as it has matched a known name by now.
        QByteArray line = directive;
        for (const QByteArray& token : tokens) {
            line += ' ' + quoted(token);
        }
        m_result.text += line + '\n';
    }

    // Replaces a directive that names a file with a block holding the file's content. Needs at
    // least one token, the file's name.
    void takeFile(const QByteArray& directive, const Tokens& tokens)
    {
        const QString name = QString::fromUtf8(directive);
        const QString real = QFileInfo(filePath(QString::fromUtf8(tokens[0]))).canonicalFilePath();
        // The canonical path has links and ".." resolved and is empty for a missing file. The
        // added slash keeps a sibling out: with the folder "/home/u/config", the file
        // "/home/u/config-old/ca.crt" shares the bare prefix but not the one ending in a slash.
        if (real.isEmpty() || !real.startsWith(m_folder + QLatin1Char('/')) || !QFileInfo(real).isFile()) {
            refuse(QStringLiteral("the file of \"%1\" is not a file inside the configuration's folder").arg(name));
            return;
        }
        QFile file(real);
        if (!file.open(QIODevice::ReadOnly)) {
            refuse(QStringLiteral("the file of \"%1\" cannot be read").arg(name));
            return;
        }
        // One byte more than allowed is enough to tell a file that is too large from one of
        // exactly MaxFileSize, without reading the rest.
        const QByteArray content = file.read(OpenVpnConfigVetter::MaxFileSize + 1);
        // A closing tag within the content would end the block early, and what follows it would be
        // read as directives.
        if (content.size() > OpenVpnConfigVetter::MaxFileSize || content.contains("</" + directive + '>')) {
            refuse(QStringLiteral("the file of \"%1\" cannot be put inline").arg(name));
            return;
        }
        m_result.text += inlineBlock(directive, content);
        // The direction, the second argument of a key given as a file, is a directive of its own inline.
        if (tokens.size() > 1) {
            m_result.text += "key-direction " + quoted(tokens[1]) + '\n';
        }
    }

    /**
     * Where a file the configuration names lies: beside it, or, named bare and not there, in its
     * key folder, where the exchanges write the account's key files.
     */
    QString filePath(const QString& named) const
    {
        // An absolute name comes back unchanged, and ".." is not resolved here; this only finds a
        // candidate, and takeFile decides whether it may be used. "ta.key", when not beside the
        // configuration, becomes "keys/ta.key", while "sub/ta.key" is looked for in "sub" alone.
        const QString beside = QDir(m_folder).absoluteFilePath(named);
        if (named.contains(QLatin1Char('/')) || QFileInfo::exists(beside)) {
            return beside;
        }
        return QDir(m_folder).absoluteFilePath(QString::fromUtf16(OpenVpnFiles::KeyFolderName) + u'/' + named);
    }

    // "tun0" matches; a name with a slash, an empty one or one of 16 characters does not. Linux
    // interface names have at most 15.
    static bool isInterfaceName(const QByteArray& name)
    {
        static const QRegularExpression pattern(QStringLiteral("^[A-Za-z0-9_.-]{1,15}$"));
        return pattern.match(QString::fromUtf8(name)).hasMatch();
    }

    // Keeps the first reason given. why is a clause without a full stop, since it is set into a
    // sentence.
    void refuse(const QString& why)
    {
        if (m_result.refusal.isEmpty()) {
            m_result.refusal = QStringLiteral("The OpenVPN configuration was not started: %1.").arg(why);
        }
    }

    const QString m_folder;
    OpenVpnConfigVetter::Result m_result;
};

} // namespace

OpenVpnConfigVetter::Result OpenVpnConfigVetter::Vet(const QString& configFile)
{
    QFile file(configFile);
    if (!file.open(QIODevice::ReadOnly)) {
        return {
            {},
            QStringLiteral("The OpenVPN configuration %1 cannot be read.").arg(EscapeControlCharacters(configFile)),
            {}
        };
    }
    // The extra byte shows an oversized file, as in takeFile.
    const QByteArray text = file.read(MaxFileSize + 1);
    if (text.size() > MaxFileSize) {
        return { {},
                 QStringLiteral("The OpenVPN configuration %1 is too large.").arg(EscapeControlCharacters(configFile)),
                 {} };
    }
    // The configuration's own folder becomes the boundary for the files it names.
    return VetText(text, QFileInfo(configFile).absolutePath());
}

OpenVpnConfigVetter::Result OpenVpnConfigVetter::VetText(const QByteArray& text, const QString& folder)
{
    return Vetting(folder).Run(text);
}
