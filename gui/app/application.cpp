// SPDX-License-Identifier: MIT
#include "app/application.h"

#include <QApplication>
#include <QLocale>

#include "common/instance_lock.h"
#include "app/main_window.h"
#include "app/translations.h"
#include "device/system_hid.h"
#include "widgets/qt_user_services.h"

namespace pelmora {

int Application::initInstance()
{
    // Taken before any window exists: a second copy shows nothing at all.
    const InstanceLock lock(kApplicationTitle);
    if (!lock.Acquired())
        return 0;
    // The HID transport's state for the whole run, released after the window is gone.
    const SystemHidSession hid;
    QApplication application(argc_, argv_);
    QApplication::setApplicationName(kApplicationTitle);
    InstallTranslations(application, QLocale::system());
    MainWindow dlg(DesktopWindowOptions());
    dlg.show();
    return application.exec();
}

}  // namespace pelmora
