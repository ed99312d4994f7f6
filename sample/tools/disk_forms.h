// tabrix-disks --imd, --td0, --td0-advanced: the images it wrote, rewritten
// in the disk-imaging formats people find diskettes in.
#pragma once

#include <string>
#include <vector>

namespace disk_forms {

enum class Form { RAW, IMD, TD0, TD0_ADVANCED };

// The form an option names, or false when it names none.
bool form_option(const std::string& option, Form* form);

// Rewrites every diskN.img and fontdisk.img in dir as diskN.imd or
// diskN.td0 (the .img removed), the files' dates kept. In an IMD image the
// first sector of each file named in bad_files (a path on the disk, such as
// SUB/FRAG.DAT) is marked unreadable ("data error"), on whichever disk holds
// it, as on a rescued diskette; mtools (mshowfat, minfo) finds the sector.
// False with *error when one cannot be read or written, or a named file is
// on no disk.
bool rewrite_images(const std::string& dir, Form form, const std::vector<std::string>& bad_files, std::string* error);

// Writes beside every diskN.img and fontdisk.img in dir a GNU ddrescue
// mapfile, IMAGE.map, as for a diskette rescued with ddrescue: the first
// sector of each file named in bad_files is zeros in the image and marked
// bad ('-') in its mapfile, everything else finished ('+'). The images keep
// their dates. False with *error as rewrite_images.
bool rescue_images(const std::string& dir, const std::vector<std::string>& bad_files, std::string* error);

}  // namespace disk_forms
