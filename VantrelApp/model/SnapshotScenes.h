#pragma once
// The sample scenes that snapshots render: each starts from the preview
// state and changes a few published fields, as the views would see them.
// The scenes are named by their command-line flags (startup/StartupOptions.h).

#include <string>

namespace vantrel {

class AppModel;

namespace SnapshotScenes {

// Changes the preview state of `model` into `scene`; an unknown name changes nothing.
void apply(AppModel& model, const std::string& scene);

}  // namespace SnapshotScenes
}  // namespace vantrel
