// The process entry.
#include "Views/MainView.h"

#include <QApplication>

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    Tavro::Updater::Views::MainView view;
    view.show();
    return application.exec();
}
