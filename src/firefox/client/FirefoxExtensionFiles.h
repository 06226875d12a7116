#pragma once

#include <QString>

/**
 * The files the extension's install copies, names or starts: the packed extension, the host
 * program that Firefox starts for it, and Firefox itself, started once after the install. A
 * program finds the first two beside itself (a build, a portable copy), else where an installed
 * copy keeps them; Firefox in PATH.
 */
class FirefoxExtensionFiles final
{
public:
    static constexpr const char16_t* PackageName = u"sarvelo-firefox.xpi";
    static constexpr const char16_t* HostProgramName = u"sarvelo-firefox-host";

    /** Each path is empty when that file is in neither place. */
    static FirefoxExtensionFiles Locate(const QString& programFolder);

    /** Where an installed copy keeps the package ("/usr/share/sarvelo"). */
    static QString InstalledPackageFolder();

    QString package;
    QString hostProgram;
    /** Empty: Firefox is not started after the install. */
    QString firefox;
};
