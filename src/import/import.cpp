namespace orbel::import {}
