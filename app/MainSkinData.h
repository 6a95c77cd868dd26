#pragma once
// The main window's skin store for the frames and dialogs that dress themselves in it: they reach
// it here, without knowing the main window.
class TComponent;
class TspSkinData;

// The store of the program's main window while it exists (TfrmMain sets it and clears it).
void SetMainSkinData(TspSkinData* aStore);
// Gives every windowed skinned control among the form's components the main skin store (no store
// yet is a no-op).
void ApplyMainSkinData(TComponent* aForm);
// Gives aStore to every skinned control, label and edit that aForm owns (none is a no-op).
void ApplySkinData(TComponent* aForm, TspSkinData* aStore);
