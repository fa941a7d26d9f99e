#pragma once
// The sample scenes that snapshots render: each starts from the preview
// state and changes a few published fields, as the views would see them.

#include <string>
#include <vector>

namespace vantrel {

class AppModel;

namespace SnapshotScenes {

// Every scene's name, which is its command-line flag, in order.
const std::vector<std::string>& names();
// Whether the scene is drawn in the dark appearance.
bool isDark(const std::string& scene);
// Changes the preview state of `model` into `scene`; an unknown name changes nothing.
void apply(AppModel& model, const std::string& scene);

}  // namespace SnapshotScenes
}  // namespace vantrel
