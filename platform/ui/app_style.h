// The look every program of the framework draws with (internal to
// platform/ui).
#pragma once

namespace ui {

// Puts the application's style (the one the toolkit chose, by platform,
// command line or environment) behind a layer that makes the standard icons
// of windows' title bars once. Every MDI window asks for them as it is made
// and as its bar or its maximized buttons are painted, and each answer
// builds new icons from image files. Does nothing without a widget
// application, or a second time.
void InstallApplicationStyle();

}  // namespace ui
