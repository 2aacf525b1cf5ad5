// The game's content tables: the names through which scripts, quests and the save data
// refer to levels, level-select entries, ingots, state variables, collectibles, rewards and
// gallery videos. The rows are data; the code relies only on their counts and forms.
#include "game/QVCommonState.h"

#include "Framework/String.h"

namespace {

// A row's position is the level's index, the number findLevel returns and the museum calls take,
// so inserting or reordering rows changes what an existing index means. Row 0 is also what
// firstLevel returns. A name has at most 49 characters, since the destination rows hold 50 with
// the terminator.
constexpr const char* kLevels[QVCommonState::kLevelCount] = {
    "Arrival",      "GrandHall",   "Atrium",       "EgyptWing",   "Catacombs",  "AsiaWing",
    "Observatory",  "ClockTower",  "Greenhouse",   "Aquarium",    "Library",    "Vaults",
    "Foundry",      "Rooftops",    "Archives",     "Boilerworks", "Mezzanine",  "SculptureCourt",
    "DinosaurHall", "Workshop",    "Finale",
};

// The last entry is the overall one.
constexpr const char* kLevelSelects[QVCommonState::kLevelSelectCount] = {
    "LS_GrandHall", "LS_EgyptWing", "LS_AsiaWing", "LS_Observatory", "LS_Greenhouse", "LS_Aquarium",
    "LS_Library",   "LS_Vaults",    "LS_Foundry",  "LS_Rooftops",    "LS_Finale",     "LS_Overall",
};

// Order matters beyond naming, because getLastIngotReceived counts an unbroken run of ingot bits
// from 1 upwards. With bits 1, 2 and 4 set the answer is 2, the row of "ingot_tin". Row 0 takes no
// part in that run.
constexpr const char* kIngots[QVCommonState::kIngotCount] = {
    "ingot_none",  "ingot_copper", "ingot_tin",     "ingot_bronze", "ingot_iron",
    "ingot_silver", "ingot_gold",  "ingot_platinum", "ingot_cobalt", "ingot_glass",
};

// Rows 21 and 85 hold no name.
constexpr const char* kStateVars[QVCommonState::kStateVarNameCount] = {
    "statevar_Intro",           "statevar_MetCurator",      "statevar_FoundKeycard",   "statevar_GateOpen",
    "statevar_LightsOn",        "statevar_ElevatorFixed",   "statevar_MummyAwake",     "statevar_TombSealed",
    "statevar_ScarabFound",     "statevar_PharaohDefeated", "statevar_LanternLit",     "statevar_DragonFreed",
    "statevar_GongStruck",      "statevar_PagodaOpen",      "statevar_TelescopeAimed", "statevar_StarChartDone",
    "statevar_ClockWound",      "statevar_BellRung",        "statevar_VinesCut",       "statevar_PlantFed",
    "statevar_TankDrained",     nullptr,                    "statevar_SharkFed",       "statevar_BooksSorted",
    "statevar_SecretShelf",     "statevar_VaultCracked",    "statevar_AlarmOff",       "statevar_FurnaceLit",
    "statevar_MoldPoured",      "statevar_RoofReached",     "statevar_PigeonsScared",  "statevar_ArchiveLit",
    "statevar_FilesFound",      "statevar_BoilerFixed",     "statevar_PipesOpen",      "statevar_BalconyOpen",
    "statevar_StatueTurned",    "statevar_BonesAssembled",  "statevar_RexAwake",       "statevar_ToolsFound",
    "statevar_FinaleStarted",   "statevar_FinaleDone",      "statevar_Tutorial1",      "statevar_Tutorial2",
    "statevar_Tutorial3",       "statevar_Tutorial4",       "statevar_Gadget1",        "statevar_Gadget2",
    "statevar_Gadget3",         "statevar_Gadget4",         "statevar_Door1",          "statevar_Door2",
    "statevar_Door3",           "statevar_Door4",           "statevar_Door5",          "statevar_Door6",
    "statevar_Bridge1",         "statevar_Bridge2",         "statevar_Bridge3",        "statevar_Lever1",
    "statevar_Lever2",          "statevar_Lever3",          "statevar_Lever4",         "statevar_Guard1",
    "statevar_Guard2",          "statevar_Guard3",          "statevar_Chase1",         "statevar_Chase2",
    "statevar_Chase3",          "statevar_Puzzle1",         "statevar_Puzzle2",        "statevar_Puzzle3",
    "statevar_Puzzle4",         "statevar_Puzzle5",         "statevar_Cutscene1",      "statevar_Cutscene2",
    "statevar_Cutscene3",       "statevar_Cutscene4",       "statevar_Cutscene5",      "statevar_Award1",
    "statevar_Award2",          "statevar_Award3",          "statevar_Award4",         "statevar_Award5",
    "statevar_Backtrack1",      nullptr,                    "statevar_Backtrack2",     "statevar_Backtrack3",
    "statevar_Epilogue1",       "statevar_Epilogue2",       "statevar_Credits",
};

// Row 1 the quarter, row 2 the penny, then two families of three alternating, two more.
constexpr const char* kItems[QVCommonState::kItemKindCount] = {
    nullptr,
    "CollectedQuarter",
    "CollectedPenny",
    "CollectedFossil",
    "CollectedFeather",
    "CollectedFossilRare",
    "CollectedFeatherRare",
    "CollectedFossilLegend",
    "CollectedFeatherLegend",
    "CollectedPostcard",
    "CollectedStamp",
    nullptr,
};

// Rows 0, 1, 2, 8 and 11 name no reward.
constexpr const char* kRewards[QVCommonState::kItemKindCount] = {
    nullptr,           nullptr,          nullptr,          "RWD_Fossils",  "RWD_Feathers", "RWD_RareFossils",
    "RWD_RareFeathers", "RWD_LegendFossils", nullptr,      "RWD_Postcards", "RWD_Stamps",  nullptr,
};

// Parallel to kLevelSelects: entry i belongs to level-select row i and holds a collectible kind, a
// row of kItems and kRewards, or -1 for none. Row 5, "LS_Aquarium", holds 5, which leads to
// "CollectedFossilRare" and "RWD_RareFossils". Moving a row there means moving it here too.
constexpr int32_t kLevelSelectItems[QVCommonState::kLevelSelectCount] = {3, 4, -1, 6, 7, 5, 8, 9, 10, -1, -1, -1};

// 14 of 46 rows hold a video.
struct GalleryRow {
    // Used directly as an index into galleryTable with no range check, so it must lie in 0 to 45.
    int row;
    const char* name;
};
// Each entry carries its own row number, so the gaps need no placeholders: rows 2 and 4, for
// instance, are never written here and stay empty strings. The order of entries is free as long as
// no row number repeats; a repeated one would leave the later name in place.
constexpr GalleryRow kGallery[] = {
    {0, "gal_vid_intro_360"},      {1, "gal_vid_curator_360"},   {3, "gal_vid_egypt_360"},
    {5, "gal_vid_asia_360"},       {8, "gal_vid_stars_360"},     {11, "gal_vid_clock_360"},
    {14, "gal_vid_garden_360"},    {17, "gal_vid_sharks_360"},   {20, "gal_vid_books_360"},
    {24, "gal_vid_vault_360"},     {29, "gal_vid_foundry_360"},  {33, "gal_vid_roof_360"},
    {40, "gal_vid_dinosaur_360"},  {45, "gal_vid_finale_360"},
};

// Both parameters share Rows, so a table and a name list of different lengths do not compile. Size
// is deduced from the table, which lets one function serve the 50-character and the 32-character
// rows.
template <int Rows, int Size>
void fill(char (&table)[Rows][Size], const char* const (&names)[Rows])
{
    for (int i = 0; i < Rows; ++i) {
        // A null name leaves its row as it was, which is "" after value-initialisation. The later
        // rows keep their numbers: state variable 22 stays "statevar_SharkFed" although row 21 is
        // blank.
        if (names[i])
            copyString(table[i], Size, names[i]);
    }
}

} // namespace

// Copies the constant lists into the state's own arrays, which the lookups by name and index then
// use. It reads no resource, so unlike fillLevelMap it does not depend on the common properties.
// Calling it again writes the same rows with the same text.
void QVCommonState::fillContentTables()
{
    fill(levelTable, kLevels);
    fill(levelSelectTable, kLevelSelects);
    fill(ingotTable, kIngots);
    fill(stateVarTable, kStateVars);
    fill(itemTable, kItems);
    fill(rewardTable, kRewards);
    for (int32_t& item : levelSelectItemMap)
        item = -1;
    // The values are copied as they stand, -1 included, because 0 is itself a kind, kItemNone.
    for (int i = 0; i < kLevelSelectCount; ++i)
        levelSelectItemMap[i] = kLevelSelectItems[i];
    for (const GalleryRow& row : kGallery)
        copyString(galleryTable[row.row], kShortNameSize, row.name);
}
