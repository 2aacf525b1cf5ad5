// The 34 GUI script types in registration order ("GuiBlur" last, the one that is never
// registered), and their registration in a script's symbol table.
#pragma once

class ParserType;
class PSymbolTable;

inline constexpr int kGuiScriptTypeCount = 34;
// The type singletons, "GuiManager" first.
extern ParserType* const kGuiScriptTypes[kGuiScriptTypeCount];

// Adds the first 33 types in order (which makes the globals "gGuiMgr" and "gGuiCursor"),
// then "PropertyBook" and "PropertySet". Never "GuiBlur". GUI scripts call it, and the
// world package when it enters a world (the GUI manager's construction installs it there).
void registerGuiScriptTypes(PSymbolTable& table);
