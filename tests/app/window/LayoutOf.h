// Reading a widget tree back in tests: the widgets a layout holds, in order.
#pragma once

#include <QLayout>
#include <QList>
#include <QWidget>

// The widgets of a layout in order, leaving out its spacers.
inline QList<QWidget*> widgetsOf(const QLayout* layout)
{
    QList<QWidget*> widgets;
    for (int i = 0; i < layout->count(); ++i) {
        if (QWidget* widget = layout->itemAt(i)->widget())
            widgets << widget;
    }
    return widgets;
}
