// The reference of bench_startup: the least a Qt Widgets program shows, an empty window,
// in a program that links Qt Widgets alone.
#include <QApplication>
#include <QWidget>

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QWidget window;
  window.resize(400, 300);
  window.show();
  return QApplication::exec();
}
