// Look-up of a named control below a view, checked against the kind the view expects.
#pragma once

#include <QObject>
#include <QString>

#include <stdexcept>

namespace Tavro::Updater::Views {

// The descendant of scope named name as a T; null when there is no such name. A name bound to
// a control of another kind is a fault in the view's markup and throws.
template <class T>
T* findNamed(const QObject& scope, const QString& name)
{
    QObject* found = scope.findChild<QObject*>(name);
    if (!found)
        return nullptr;
    T* control = qobject_cast<T*>(found);
    if (!control)
        throw std::runtime_error("The control named " + name.toStdString() + " is a "
                                 + found->metaObject()->className() + ", not a "
                                 + T::staticMetaObject.className());
    return control;
}

} // namespace Tavro::Updater::Views
