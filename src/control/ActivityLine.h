#pragma once

#include <QString>

#include <array>

/**
 * What the window's status line says of the work under way: the most pressing of what runs, or
 * nothing (the line then shows the program's version).
 */
class ActivityLine final
{
public:
    /** Most pressing first: a retry the user may want to stop outranks a measurement. */
    enum class Activity { ConnectRetry, ListDownload, UpdateCheck, PingPass, Count };

    /** @return whether the line's text changed */
    bool Set(Activity activity, const QString& text);
    /** @return whether the line's text changed */
    bool Clear(Activity activity) { return Set(activity, {}); }
    QString Text() const;

private:
    std::array<QString, static_cast<size_t>(Activity::Count)> m_texts;
};
