// pelmora-station: the production line's window.
#include <QApplication>
#include <QMessageBox>

#include "device/hidapi_backend.h"
#include "device/sleeper.h"
#include "station/station_engine.h"
#include "station/station_window.h"

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    QApplication::setApplicationName("pelmora-station");
    QApplication::setDesktopFileName("pelmora-station");
    pelmora::HidapiSession hidapi;
    pelmora::HidapiBackend backend;
    pelmora::station::StationEngine engine(backend, pelmora::RealSleeper());
    pelmora::station::StationWindow window(engine, pelmora::station::StationIniPath());
    const pelmora::station::StationSetup setup = pelmora::station::LoadSetup(pelmora::station::StationIniPath());
    if (const auto watching = engine.StartWatch(setup.vid, setup.pid); !watching)
        QMessageBox::warning(&window, "pelmora-station",
                             "Chips being plugged in cannot be seen: " + QString::fromStdString(watching.error()) +
                                 "\nUse \"Burn all\" after plugging them in.");
    window.show();
    return application.exec();
}
