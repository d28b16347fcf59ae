namespace orbel::analysis {}
