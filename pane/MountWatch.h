#pragma once

#include <QObject>

// Tells when a file system is mounted or unmounted (GIO's mount monitor, fed by
// the kernel's change notice on the mount table). Main thread only.
class MountWatch : public QObject {
    Q_OBJECT
public:
    static MountWatch& instance();

signals:
    void changed();

private:
    MountWatch();
};
