// Install steps that check the target drive and copy the chosen sections.
#pragma once

struct SectionRecord;

int instCheckDiskSpace();
int instCreateInstDir();
int instCopyFiles();
int instCopySection(const SectionRecord& rec);
