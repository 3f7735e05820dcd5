// SPDX-License-Identifier: MIT
// pelmora-station: the production line's window.
#ifndef _WIN32
#include <pthread.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>
#endif

#include <QApplication>
#include <QMessageBox>
#ifndef _WIN32
#include <QSocketNotifier>
#endif

#include <cstdio>
#include <cstdlib>

#include "device/system_hid.h"
#include "device/sleeper.h"
#include "station/station_engine.h"
#include "station/station_window.h"
#include "widgets/help_or_version.h"
#include "widgets/process_end.h"

namespace {

#ifdef _WIN32
// Starts the station's window over the engine that burns the chips, and turns stop requests into
// an orderly end. main offers the arguments and this text to AnswerHelpOrVersion first, so an
// answer there opens no window; otherwise RunStation builds the HID session, backend, engine and
// window in that order and runs the event loop. Outside Windows the stop signals are blocked
// before Qt starts and read from a descriptor in that same loop, so their handler may touch the
// window as a slot would.
constexpr const char* kDescription =
    "pelmora-station burns one image into the chips plugged into the sockets of a production line,\n"
    "one tile per USB socket: each chip is burned when it is plugged in (or with \"Burn all\"),\n"
    "read back, compared and given the next serial number of a series kept in the production\n"
    "record (an SQLite file). The Record tab lists, exports and charts the record's burns. Chips\n"
    "already in their sockets at \"Start burning\" wait for \"Burn all\"; a chip that carries an\n"
    "OK serial of the record is shown \"already burned\" and left alone unless the operator asks\n"
    "to \"Burn again\". One station per record runs on a machine.\n"
    "\n"
    "The set-up is remembered in %APPDATA%\\Pelmora\\station.ini. Closing the window lets the\n"
    "burns under way finish first.";
#else
constexpr const char* kDescription =
    "pelmora-station burns one image into the chips plugged into the sockets of a production line,\n"
    "one tile per USB socket: each chip is burned when it is plugged in (or with \"Burn all\"),\n"
    "read back, compared and given the next serial number of a series kept in the production\n"
    "record (an SQLite file or a postgresql:// URI). The Record tab lists, exports and charts the\n"
    "record's burns. Chips already in their sockets at \"Start burning\" wait for \"Burn all\"; a\n"
    "chip that carries an OK serial of the record is shown \"already burned\" and left alone unless\n"
    "the operator asks to \"Burn again\". One station per record runs on a machine.\n"
    "\n"
    "The set-up is remembered in $XDG_CONFIG_HOME/pelmora/station.ini (else\n"
    "~/.config/pelmora/station.ini); a PostgreSQL password is never stored (libpq reads\n"
    "~/.pgpass and PGPASSWORD). SIGINT or SIGTERM lets the burns under way finish; a second one\n"
    "ends at once.";
#endif

#ifndef _WIN32
// SIGINT and SIGTERM are taken from a signalfd on the UI thread, blocked in
// every other thread (the chips' threads inherit the mask). The first lets
// the burns under way finish and be recorded, as closing the window does;
// a second ends the program at once, their serials left reserved.
int BlockStopSignals()
{
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    // The mask is set for the calling thread, and threads it starts later inherit it. If this
    // fails nothing is blocked, and both signals keep their usual effect.
    if (pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr) != 0)
        return -1;
    // Non-blocking, so that the read loop in RunStation ends when no signal is left instead of
    // holding up the UI thread.
    const int fd = signalfd(-1, &stopSignals, SFD_CLOEXEC | SFD_NONBLOCK);
    // Without a descriptor to read them, blocked signals would stay pending and Ctrl+C would do
    // nothing; unblocking gives them their usual effect back.
    if (fd < 0)
        pthread_sigmask(SIG_UNBLOCK, &stopSignals, nullptr);
    return fd;
}
#endif


int RunStation(int argc, char** argv)
{
#ifndef _WIN32
    // Must stay ahead of QApplication: a thread started before the mask is set could take the
    // signal in place of the descriptor.
    const int stopFd = BlockStopSignals();
#endif
    QApplication application(argc, argv);
    QApplication::setApplicationName("pelmora-station");
    QApplication::setDesktopFileName("pelmora-station");
    const pelmora::SystemHidSession hid;
    const auto backend = pelmora::MakeSystemHidBackend();
    // Locals are destroyed in reverse order: the window goes before the engine it was given, the
    // engine before the backend, and all of them before the application. Keep this order.
    pelmora::station::StationEngine engine(*backend, pelmora::RealSleeper());
    pelmora::station::StationWindow window(engine, pelmora::station::StationIniPath());

    // A window program on Windows has no console to take Ctrl+C from:
    // closing the window is its stop.
#ifndef _WIN32
    int received = 0;
    QSocketNotifier stop(stopFd, QSocketNotifier::Read);
    stop.setEnabled(stopFd >= 0);
    QObject::connect(&stop, &QSocketNotifier::activated, [&] {
        signalfd_siginfo info{};
        // One wake-up may stand for several signals, so all are read. Equal signals pending
        // together merge into one, but a SIGINT and a SIGTERM count as two and end the program.
        while (read(stopFd, &info, sizeof info) == sizeof info) {
            if (++received == 1) {
                std::fprintf(stderr, "pelmora-station: stopping: no chip starts any more, and burns under way finish first; "
                                     "a second signal ends at once and leaves their serials reserved\n");
                window.CloseWhenBurnsEnd();
            } else {
                std::fprintf(stderr, "pelmora-station: stopped at once; burns under way stay reserved\n");
                // The shell's convention for a death by signal: SIGINT is 2 and gives 130, SIGTERM
                // is 15 and gives 143. _Exit runs no destructors, so nothing waits for the burns.
                std::_Exit(128 + static_cast<int>(info.ssi_signo));
            }
        }
    });
#endif

    window.show();
    // Shown first, so that the warning has a visible parent. An error here does not end the
    // program: the event loop runs all the same.
    if (const QString error = window.Watch(); !error.isEmpty())
        QMessageBox::warning(&window, "pelmora-station", error);
    return application.exec();
}

}  // namespace

int main(int argc, char** argv)
{
    if (const auto answered = pelmora::AnswerHelpOrVersion(argc, argv, "pelmora-station", kDescription))
        return *answered;
    // Ended once the window, the engine and the application are gone.
    return pelmora::EndProcess(RunStation(argc, argv));
}
