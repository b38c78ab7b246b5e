// The one QApplication of a headless widget test program, made on first
// use (the tests' main is GoogleTest's). It is never destroyed: at exit
// Qt's own globals may already be gone.
#pragma once
#include <QApplication>

inline QApplication& UiTestApp() {
  static int argc = 1;
  static char name[] = "authoring-ui-test";
  static char* argv[] = {name, nullptr};
  static QApplication* app = new QApplication(argc, argv);
  return *app;
}
