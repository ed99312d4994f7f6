// tabrix-disks --imd, --td0, --td0-advanced: the images it wrote, rewritten
// in the disk-imaging formats people find diskettes in.
#pragma once

#include <string>

namespace disk_forms {

enum class Form { RAW, IMD, TD0, TD0_ADVANCED };

// The form an option names, or false when it names none.
bool form_option(const std::string& option, Form* form);

// Rewrites every diskN.img and fontdisk.img in dir as diskN.imd or
// diskN.td0 (the .img removed), the files' dates kept. False with *error
// when one cannot be read or written.
bool rewrite_images(const std::string& dir, Form form, std::string* error);

}  // namespace disk_forms
