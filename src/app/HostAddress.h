#pragma once

#include <QStringView>

/**
 * Whether text names a host the way a server list or a setting may: a DNS host name (letters,
 * digits and hyphens in dot-separated labels), a dotted IPv4 address or an IPv6 address. Nothing
 * else passes: no port, brackets, zone, blank or control character, and no number the resolver
 * would read another way ("010.1" or "1.2.3").
 */
bool IsHostNameOrAddress(QStringView text);

/** A dotted IPv4 address of four decimal numbers from 0 to 255, without leading zeros. */
bool IsIPv4Address(QStringView text);

/** An IPv6 address without brackets or zone. */
bool IsIPv6Address(QStringView text);
