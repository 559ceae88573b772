// intentionally empty until the unit's first source lands
