// kalven-audio-capture: analyses the sound the desktop plays (or a WAV file) for the
// engine's music lighting and sends it over the session bus while the engine is linked.
#include <QCoreApplication>
#include <QDBusConnection>
#include <QStringList>

#include <csignal>
#include <cstdio>
#include <string>

#include "app/capture/capture_service.h"

namespace {

void Quit(int) { QCoreApplication::quit(); }

#ifndef KALVEN_VERSION_TEXT
// This is the version text used when the build defines none.
#define KALVEN_VERSION_TEXT "0.0.0"
#endif

constexpr const char* kUsage =
    "usage: kalven-audio-capture [--wav FILE] [--engine-child]\n"
    "Analyses the sound the desktop plays for the music lighting of kalven-engine, which starts it.\n"
    "  --wav FILE      analyse FILE in a loop instead of the desktop's sound\n"
    "  --engine-child  end with the engine\n"
    "  -h, --help      show this help and exit\n"
    "  --version       show the version and exit\n";

// A bad command line: what was wrong on standard error, exit code 2.
int BadUsage(const QString& what) {
  std::fprintf(stderr, "kalven-audio-capture: %s\nTry 'kalven-audio-capture --help' for the options.\n",
               qUtf8Printable(what));
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  kalven::capture::CCaptureService::Options options;
  const QStringList args = app.arguments();
  // Arguments are handled in order: help or version ends the run at once, even after other
  // options.
  for (qsizetype i = 1; i < args.size(); ++i) {
    if (args[i] == QLatin1String("--engine-child")) {
      options.engineChild = true;
    } else if (args[i] == QLatin1String("--help") || args[i] == QLatin1String("-h")) {
      std::fputs(kUsage, stdout);
      return 0;
    } else if (args[i] == QLatin1String("--version")) {
      std::puts("kalven-audio-capture " KALVEN_VERSION_TEXT);
      return 0;
    } else if (args[i] == QLatin1String("--wav")) {
      // --wav takes the next argument as its file; without one, the exit code is 2.
      if (i + 1 >= args.size()) return BadUsage(QStringLiteral("the option --wav needs a file"));
      std::string error;
      // A file that reads without error but holds no samples is refused as well, because the
      // service's WAV loop wraps its position by the sample count. A file problem exits with 1,
      // not the usage code 2.
      if (!kalven::capture::ReadWav(args[++i].toStdString(), options.wav, &error) || options.wav.samples.empty()) {
        std::fprintf(stderr, "kalven-audio-capture: %s: %s\n", qPrintable(args[i]),
                     error.empty() ? "no samples" : error.c_str());
        return 1;
      }
    } else if (args[i].startsWith(QLatin1Char('-'))) {
      return BadUsage(QStringLiteral("unknown option ") + args[i]);
    } else {
      return BadUsage(QStringLiteral("unexpected argument \"%1\"").arg(args[i]));
    }
  }
  // Both signals end the event loop, so main returns and the service's destructor joins the
  // reading thread.
  std::signal(SIGTERM, Quit);
  std::signal(SIGINT, Quit);
  kalven::capture::CCaptureService service(QDBusConnection::sessionBus(), std::move(options));
  // The exit code is 1 when there is no session bus, the path is taken, or another helper holds
  // the name.
  if (!service.Start()) return 1;
  return app.exec();
}
