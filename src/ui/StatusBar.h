#pragma once

#include <QString>
#include <QWidget>

/** The line along the bottom of the window, showing the program's version while idle. */
class StatusBar final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(StatusBar)

public:
    static constexpr int Height = 18;

    explicit StatusBar(QWidget* parent);

    void SetText(const QString& text);
    QString Text() const { return m_text; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_text;
};
