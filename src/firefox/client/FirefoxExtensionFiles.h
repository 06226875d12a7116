#pragma once

#include <QString>

/**
 * The two files the extension's install copies or names: the packed extension and the host
 * program that Firefox starts for it. A program finds them beside itself (a build, a portable
 * copy), else where an installed copy keeps them.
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
};
