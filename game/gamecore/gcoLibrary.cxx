// The gameplay library is linked whole from ombral_game_objects; this file
// only gives the shared-library target a source of its own.
