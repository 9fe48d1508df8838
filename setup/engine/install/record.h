// The installed layout's data directories and the installation record
// ("InstTime" and "Cprt" in the installed server INI, "Version" in zazizad.ini).
#pragma once

int instCreatePaths();
int instWriteInstRecord();
