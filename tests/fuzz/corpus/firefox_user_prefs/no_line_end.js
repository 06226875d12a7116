// the user's own
user_pref("a.b", 1);