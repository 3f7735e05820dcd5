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
    window.show();
    if (const QString error = window.Watch(); !error.isEmpty())
        QMessageBox::warning(&window, "pelmora-station", error);
    return application.exec();
}
