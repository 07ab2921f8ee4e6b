// orv-certtool: the desktop program. "--help" and "--version" are answered before the toolkit
// starts, so they work without a display; otherwise the program shows its window and runs the
// launch (version check) from the event loop.
#include <QApplication>
#include <cstdio>
#include <string>
#include <vector>

#include "program.h"
#include "resource_folder.h"

int main(int argc, char** argv) {
  using namespace orv::app::qt;
  // The controllers see the command line as given; QApplication takes its own options out.
  const std::vector<std::string> arguments(argv, argv + argc);
  if (const auto answer = CommandLineAnswer(arguments)) {
    std::fputs(answer->c_str(), stdout);
    return 0;
  }
  QuietExpectedNoise();
  QApplication application(argc, argv);
  const std::string resources = ResourceFolder();
  PrepareApplication(application, resources);

  Program program({.arguments = arguments, .resource_folder = resources});
  program.show();
  return application.exec();
}
