#pragma once

#include <QMetaType>

namespace orv::models {

// The steps of a Play, in order; a failed Play names the one it failed in.
enum class PlayStep { Access, Install, Java, Launch };

const char* playStepName(PlayStep step);

} // namespace orv::models

Q_DECLARE_METATYPE(orv::models::PlayStep)
