// The Inter font family that the executable carries as resources, in seven weights.
#pragma once

#include <QList>
#include <QStringList>

namespace Tavro::Updater {

// Resource paths of the seven weights, Thin to Bold.
QStringList interFontResources();

// Adds the seven weights to Qt's font database; returns their font ids. Throws when one cannot
// be loaded, which only a broken build causes.
QList<int> registerInterFonts();

} // namespace Tavro::Updater
