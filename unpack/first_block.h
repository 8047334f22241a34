// The bootstrap block of MLT texts written before the block learnt to run
// with any line ends and to check its text: seven lines of 64 characters,
// the name field on line 2 (columns 47-59) and the size field on line 7
// (columns 59-62), as the current block has them, and no check field. The
// back-converter reads texts of both layouts.
#pragma once

#include <array>
#include <string_view>

namespace unpack {

inline constexpr std::array<std::string_view, 7> first_block_lines = {
    R"(PQRSUW%JM%525!$-}!P[-p8-q9P-(J-)KP-#m-#mP-FtP-uV-vVP-ST-ST-UVPG=)",
    R"(-T!-T!P5#!-!FP5!!5&#P5@!5}%P-nM-oMP5l>P-]-GGs!<>>>>>>>>>>>>>====)",
    R"(=============-]--^-P-X!5~hP-]B-]CP-_J-`KP5!!-6DP-t85/lP-.w-.xPG=)",
    R"(-u!5."P-bn-cnP-9#P5!`-A}P-2$5~7P5"!5#QP5!0-9}P-!+5#jP-DO-EPP5yB=)",
    R"(P5\!-!!P5]HP5!@-9EP5[7P-4"5~%P-UR-UR-WTP5!!-4`P5/TP-pq-pqP5`!GG=)",
    R"(-sVP5!@-'oP5!!5$)P5C^P5ONP52HP5!*-q!P5!@5<xP51!-~)P-D4P1G!GGGGG=)",
    R"(GGGGGGGGGGGGGGGGGGGGGGs!=================================A#0000<)",
};

}  // namespace unpack
