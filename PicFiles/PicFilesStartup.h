// The picture library's part of program start-up and shut-down: its class
// registries, filled in their fixed orders. The libraries are static, so the
// classes are listed here rather than registering themselves.
#pragma once

// Starts the imaging service the formats draw and convert with (unless it
// runs already), then registers the attribute classes and the format classes.
void PicFilesStartup();
// Frees the format registry, then the attribute registry; the imaging
// service is left to whoever else uses it (VellGdiplusShutdown stops it).
void PicFilesShutdown();
