// Inside the disks room: each kind of disk, and the private folder they share.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/disks/disk.h"

namespace host {

// folder.cpp
bool read_folder(DosDisk* disk, std::string* error);
bool folder_changed(const DosDisk& disk);

// image.cpp: diskette images and real diskette drives, through mtools.
bool read_image(DosDisk* disk, std::string* error);
bool check_image(const DosDisk& disk, std::string* error);
bool image_changed(const DosDisk& disk);
bool device_changed(const DosDisk& disk);

// joined.cpp
bool read_joined(DosDisk* disk, std::string* error);
bool check_joined(const DosDisk& disk, std::string* error);
bool joined_changed(const DosDisk& disk);

// side_by_side.cpp: runs the jobs each on a thread of its own and returns
// when all have ended; the notices they add (add_disk_notice) are added
// afterwards in the jobs' order, up to the first job that returned false (as
// if they had run one after another and stopped there). An ending signal
// taken meanwhile stops their tools, waits for them, then ends the process
// through the clean-ups.
void side_by_side(const std::vector<std::function<bool()>>& jobs);

// intake.cpp: the notices this thread adds go to *into from now on (null:
// to the run's list, told once each); returns where they went before.
std::vector<std::string>* capture_disk_notices(std::vector<std::string>* into);

// private_folder.cpp. The private folder's path, made on first use (mode
// 0700) and removed at exit; null with *error when it cannot be made.
const char* private_folder(std::string* error);
// An empty folder that stands in for a disk that could not be read.
std::string stand_in_folder();

}  // namespace host
