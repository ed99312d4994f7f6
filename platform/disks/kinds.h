// Inside the disks room: each kind of disk, and the private folder they share.
#pragma once

#include <string>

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

// private_folder.cpp. The private folder's path, made on first use (mode
// 0700) and removed at exit; null with *error when it cannot be made.
const char* private_folder(std::string* error);
// An empty folder that stands in for a disk that could not be read.
std::string stand_in_folder();

}  // namespace host
