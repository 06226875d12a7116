#pragma once

#include <QAbstractNativeEventFilter>
#include <QObject>

#include <memory>

/**
 * The program's global hot key, Ctrl+Alt+H: pressed anywhere on the desktop, whichever program has
 * the focus, it reaches this object. The operating system's part is in the file of its folder
 * (linux/ grabs the key on the X server), chosen by CMake.
 */
class GlobalHotKey final : public QObject, private QAbstractNativeEventFilter
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(GlobalHotKey)

public:
    explicit GlobalHotKey(QObject* parent = nullptr);
    /** Gives the key back to the system. */
    ~GlobalHotKey() override;

    /**
     * Takes the key for this program. On failure, another program holding it or no desktop that
     * offers global keys, it logs "RegisterHotKey failed" and keeps nothing.
     * @return true when the key is this program's; true again when it already was
     */
    bool Register();

Q_SIGNALS:
    /** Ctrl+Alt+H was pressed. */
    void Pressed();

private:
    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;
    void unregister();

    // What the operating system's part keeps while the key is held; none when it is not.
    struct Grab;
    std::unique_ptr<Grab> m_grab;
};
