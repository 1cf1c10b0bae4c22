// A member's profile page as the service writes it: the picture address, the
// three counts, the user id, the work count and the member's name, each cut
// out by its markers.
#pragma once

#include "text/text.h"

namespace vokari {

// The profile page as it is read: every CR LF pair and tab removed, since the
// service breaks its count markup over lines.
Text profilePageOf(const Text& fetchedPage);

Text pictureAddressOf(const Text& profilePage);
// A count sits in the first span after its icon's class marker.
Text profileCount(const Text& profilePage, const Text& iconClass);
Text userIdOf(const Text& profilePage);
// As the page holds it, spaces and all: captions show it exactly.
Text workCountOf(const Text& profilePage);
// The member's name as the page shows it in its username element: HTML
// entities decoded, control characters left out (line breaks and tabs as
// spaces), runs of spaces as one, none at either end. Empty when the page
// has no such element.
Text displayNameOf(const Text& profilePage);

inline const Text kWorksIcon("userPage-icons userPage-work-icon\"");
inline const Text kFollowsIcon("userPage-icons userPage-follow-icon\"");
inline const Text kFansIcon("userPage-icons userPage-fans-icon\"");

// Everything a profile page says, read in one go.
struct Profile {
    Text page;  // as profilePageOf gives it
    Text pictureAddress;
    Text works;
    Text follows;
    Text fans;
    Text userId;
    Text workCount;
    Text displayName;
};

Profile readProfile(const Text& fetchedPage);

}  // namespace vokari
