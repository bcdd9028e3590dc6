#pragma once

#include <QString>
#include <QStringList>

// The stimulus modules Tesslate offers, in the order it offers them (those
// the settings know).
const QStringList& TesslateStimulusModules();
// The offered name that equals `name` without regard to case; empty when
// `name` is none of them.
QString TesslateStimulusModule(const QString& name);

// Binds the module framework and the modules Tesslate runs: the hardware
// module, the pattern, full-field and trigger stimulators and the full-field
// calibration screens. Called once
// at start, before the settings load.
void RegisterTesslateModules();
