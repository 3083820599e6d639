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

int Usage() {
  std::fprintf(stderr,
               "usage: kalven-audio-capture [--wav FILE] [--engine-child]\n"
               "  --wav FILE      analyse FILE in a loop instead of the desktop's sound\n"
               "  --engine-child  end with the engine\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  kalven::capture::CCaptureService::Options options;
  const QStringList args = app.arguments();
  for (qsizetype i = 1; i < args.size(); ++i) {
    if (args[i] == QLatin1String("--engine-child")) {
      options.engineChild = true;
    } else if (args[i] == QLatin1String("--wav") && i + 1 < args.size()) {
      std::string error;
      if (!kalven::capture::ReadWav(args[++i].toStdString(), options.wav, &error) || options.wav.samples.empty()) {
        std::fprintf(stderr, "kalven-audio-capture: %s: %s\n", qPrintable(args[i]),
                     error.empty() ? "no samples" : error.c_str());
        return 1;
      }
    } else {
      return Usage();
    }
  }
  std::signal(SIGTERM, Quit);
  std::signal(SIGINT, Quit);
  kalven::capture::CCaptureService service(QDBusConnection::sessionBus(), std::move(options));
  if (!service.Start()) return 1;
  return app.exec();
}
