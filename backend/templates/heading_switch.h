// heading_switch.h — whether the fill sets the body's numbered headings in their levels'
// faces (heading_faces.h), for the whole process.
#pragma once

namespace kestrin {

// headingFacesEnabled is on until setHeadingFacesEnabled says otherwise; loading the system
// configuration sets it from its typography.heading_faces switch. Any task may read it.
bool headingFacesEnabled();
void setHeadingFacesEnabled(bool on);

}  // namespace kestrin
