// The game's language and its resource strings, chosen from the stored "Region" and
// "Language" texts, and the string table compiled into the game.
#pragma once

// The game language (Framework/PlatformUtils.h's Language) of a region and language
// read from the settings: Europe keeps English, French and German and plays anything
// else in English; Russia plays Russian; every other region, an empty or unknown text
// among them, plays American. Names are compared without regard to case.
int chooseGameLanguage(const char* region, const char* language);

// The first id of the string block of a region and language: Europe with French 1100,
// with German 1200, else 1000; Russia 1300; NorthAmerica 1400; anything else 1000.
int stringBlockBase(const char* region, const char* language);

// The compiled string of that id, or null when the table has none.
const char* builtinString(int id);
