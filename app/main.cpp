/*
 * Starts the application, shows the main window and runs the event loop until it ends.
 */
#include "app/corvanewin.h"

#include <QApplication>

int main(int argc, char* argv[])
{
    QApplication application(argc, argv);
    CorvaneWin window;
    window.show();
    return application.exec();
}
