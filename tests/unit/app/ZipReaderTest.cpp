// placeholder until the ZIP reader lands
